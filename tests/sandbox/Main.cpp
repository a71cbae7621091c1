// The test program is also its own decoder helper, so that the helper can be given translators
// that misbehave on purpose.

#include <gmock/gmock.h>

#include "DecoderHelper.h"
#include "HostileTranslators.h"

int
main(int argc, char** argv)
{
	if (BPrivate::IsDecoderHelper(argc, argv))
		return BPrivate::RunDecoderHelper(argc, argv, hostile::Translators());
	testing::InitGoogleMock(&argc, argv);
	return RUN_ALL_TESTS();
}
