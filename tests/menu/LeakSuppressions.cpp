// Fontconfig keeps the patterns of the fonts it matched for as long as the process lives; the
// sanitizer's leak check would report them at exit. Leaks of our own are still reported.
extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libfontconfig.so\n";
}
