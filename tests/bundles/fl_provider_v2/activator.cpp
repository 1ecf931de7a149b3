// Build 2 of fl_provider: the same bundle, told apart by its greeting.
#define FL_PROVIDER_BUILD 2
#include "../fl_provider/activator.cpp"
