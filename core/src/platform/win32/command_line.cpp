#include "platform/win32/command_line.h"

namespace core::platform::win32 {

namespace {

// One argument as the C runtime's command-line parser will split it again: quotes around
// anything with blanks or quotes, quotes escaped, and backslashes doubled only where they
// precede a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

// The program name is split by simpler rules (no escapes), and cannot contain a quote.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::filesystem::path>& arguments) {
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const std::filesystem::path& argument : arguments) {
        line += L' ';
        append_quoted(line, argument.native());
    }
    return line;
}

}  // namespace core::platform::win32
