// This program's images are decoded as the viewer's are: in the build's helper processes.
extern "C" const char* const vimb_test_decoder_helper = VIMB_DECODER;
