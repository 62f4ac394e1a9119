#pragma once

// Windows' rules for the names a file cannot have, as plain text: compiled on
// every system so that they are tested everywhere, and applied where the
// programs run on Windows (windows.cpp).

#include <string>

/// Why the UTF-8 `path` cannot name a file on Windows, or "" when it can: a device path
/// (\\.\..., \\?\GLOBALROOT\...), a name Windows keeps for a device (CON, PRN, AUX, NUL,
/// COM0 to COM9, COM¹ to COM³, LPT0 to LPT9, LPT¹ to LPT³, with any extension, in any case,
/// with trailing dots or spaces; CONIN$ and CONOUT$ alone), or a character no file name holds
/// (< > : " | ? * and the control characters).
std::string windowsFileNameProblem(const std::string& path);
