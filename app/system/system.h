#pragma once

// What differs between the systems the programs run on, in one place: how the arguments
// arrive, how a file is opened by its name and which names cannot be one, how the standard
// streams write and what a failed write means, and where a windowed program's messages go.
// Everything here speaks UTF-8; on Windows it speaks UTF-16 to the system underneath.

#include <cstdio>
#include <string>
#include <vector>

/// The program's arguments after its name, as UTF-8. On Windows they are read again from the
/// command line as UTF-16: `argv` holds them in the ANSI code page, whose best-fit mapping
/// turns what it lacks into other characters ('?' for CJK, a plain 5 for a fullwidth 5).
std::vector<std::string> programArguments(int argc, char** argv);

/// Opens the file whose UTF-8 name is `path` with the fopen `mode`; nullptr with errno set
/// when it cannot.
std::FILE* openFile(const std::string& path, const char* mode);

/// Whether the UTF-8 `path` names a folder.
bool isFolder(const std::string& path);

/// Makes standard output and standard error write the bytes they are given: in text mode the
/// Windows C runtime turns every "\n" into "\r\n", and a report would differ from every other
/// system's. Both streams end their lines with "\n" alone.
void useBinaryStandardStreams();

/// Makes a write to a pipe whose reader has gone fail with EPIPE, as on Windows, instead of
/// ending the program with SIGPIPE: the program then says so and ends with its own status.
void failWritesToClosedPipes();

/// Writes the UTF-8 `text` to `stream` (stdout or stderr); false when it cannot be written. A
/// Windows console is given it as UTF-16, so that it shows as typed in any console code page;
/// a file or a pipe gets the UTF-8 bytes.
bool writeText(std::FILE* stream, const std::string& text);

/// Why the last write to standard output failed, from `error` (errno): a reader that has gone
/// is named as such, on every system; anything else as the system words it.
std::string writeFailure(int error);

/// Whether `argument` asks for help as this system's own programs are asked: /? and -? on
/// Windows; nothing elsewhere, where /? could be a file's name.
bool isSystemHelpSwitch(const std::string& argument);

/// Why the UTF-8 `path` cannot name a file on this system, or "" when it can: on Windows a
/// device path or name (\\.\NUL, NUL, CON, COM1, COM¹, nul.input ...) or a character no file
/// name holds (? * < > | "), as windowsFileNameProblem says.
std::string fileNameProblem(const std::string& path);

/// For a console program: when its console is its own, as Explorer gives one to a program
/// double-clicked or given a file dropped on it (no other program, no command prompt, is
/// attached to it), and its messages show there, asks for a key and waits for it, so that
/// the console does not close before they are read. Does nothing elsewhere.
void waitForKeyInOwnConsole();

/// For the window program, which Windows starts without waiting for it: keeps standard output
/// and error only where they are redirected to a file or a pipe, and makes a console's write
/// nothing, as it would land on the prompt of a console that has gone on. True when the
/// messages reach someone that way; elsewhere, where a terminal waits, always true.
bool keepMessagesForRedirection();

/// Shows `message` (UTF-8) in a message box titled `title`, for a failure no console would
/// show; does nothing where there are no message boxes.
void showMessageBox(const std::string& title, const std::string& message);
