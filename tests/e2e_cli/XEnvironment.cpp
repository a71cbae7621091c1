/*
 * Registers the X server environment with GoogleTest during static initialisation.
 */
#include <gtest/gtest.h>

#include "XServerEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

}	// namespace
