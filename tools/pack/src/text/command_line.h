// Entries of a Windows command line: quoting an entry so that the runtime's
// start-up code (CommandLineToArgvW, the MSVC runtime) reads it back as one
// argument, and splitting a command line text the same way.
#pragma once

#include <string>
#include <vector>

namespace qpack {

// The entry as it is when it holds none of the characters in quoteIf (and is
// not empty: an empty entry is ""), else
// in double quotes: a quote becomes \", the backslashes before a quote or
// before the closing quote are doubled, other backslashes stay single.
std::string commandLineEntry(const std::string& entry, const char* quoteIf);

// The arguments that the MSVC runtime reads from a command line text: blanks
// and tabs outside quotes separate them; 2n backslashes before a quote give n
// and the quote switches quoting, 2n + 1 give n and a literal quote; other
// backslashes are literal; "" inside quotes gives one quote.
std::vector<std::string> splitCommandLine(const std::string& text);

// The launcher expands %NAME% references in the VM options, pairing '%'
// characters from left to right over the whole text, and reads "%%" as one
// '%'. A VM option's own '%' (the VM's placeholders: hs_err_pid%p.log,
// gc-%p-%t.log) would pair with the next one, in this option or another.
// percentsAsWritten doubles each '%' of the entry that opens no reference
// within it, so that the entry comes out as written. A reference is "%%",
// a registry reference "%HKEY_...%", or %NAME% with a name as variables
// have them (a letter or '_', then letters, digits, '_', '(' and ')') of
// three characters or more or with a capital, digit or '_' in it: so
// %TEMP%, %windir%, %ProgramFiles(x86)%, %EXEDIR%, but not the VM's %p%.
std::string percentsAsWritten(const std::string& entry);

}  // namespace qpack
