/*
 * Reads a stream byte by byte into lines of bounded size, still counting the bytes it drops.
 */
#include "background/input/input_line.h"

namespace drelvane::background {

std::optional<InputLine> read_input_line(std::FILE* input, std::size_t max_bytes) {
    InputLine line;
    for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
        ++line.bytes;
        if (c == '\n') {
            if (!line.too_long) {
                line.text += '\n';
            }
            return line;
        }
        if (line.too_long) {
            continue;
        }
        // The line feed is outside the limit: with a limit of 4, "abcd\n" is kept whole, while
        // "abcde\n" is dropped with `bytes` at 6.
        if (line.text.size() == max_bytes) {
            line.too_long = true;
            std::string().swap(line.text);  // gives the memory back at once
            continue;
        }
        line.text += static_cast<char>(c);
    }
    if (line.bytes == 0) {
        return std::nullopt;
    }
    return line;
}

}  // namespace drelvane::background
