// The decoder helper: started by the platform's translation code, never by hand.

#include "DecoderHelper.h"

int
main(int argc, char** argv)
{
	return BPrivate::RunDecoderHelper(argc, argv);
}
