/*
 * Runs the application's message loop on the main thread until it quits.
 */
#include "VimbApplication.h"

int
main()
{
	VimbApplication application;
	application.Run();
	return 0;
}
