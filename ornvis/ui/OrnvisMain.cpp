// The program's entry point: the application object of OrnvisApp.h. No command line is read.
#include "ornvis/ui/OrnvisApp.h"

wxIMPLEMENT_APP(COrnvisApp);
