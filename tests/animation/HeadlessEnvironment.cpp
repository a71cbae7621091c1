#include <gtest/gtest.h>

#include "Display.h"

namespace {

// The viewer's windows in these tests run on the headless display.
class HeadlessEnvironment : public ::testing::Environment {
public:
	void SetUp() override { BPrivate::UseHeadlessDisplay(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

} // namespace
