#ifndef VIMB_TEST_X_SERVER_ENVIRONMENT_H
#define VIMB_TEST_X_SERVER_ENVIRONMENT_H

#include <gtest/gtest.h>

#include "XServer.h"

// One X server with openbox for every test of a program, which registers it once:
// ::testing::AddGlobalTestEnvironment(new XServerEnvironment).
class XServerEnvironment : public ::testing::Environment {
public:
	void SetUp() override { ASSERT_TRUE(fServer.Start()) << fServer.Error(); }
	void TearDown() override { fServer.Stop(); }

private:
	XServer fServer;
};

#endif
