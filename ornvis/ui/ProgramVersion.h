#pragma once
// The program's own file version, as its version resource would give it.
#include <string>

// "a.b.c.d", most significant part first.
std::string GetProgramVersionText();
