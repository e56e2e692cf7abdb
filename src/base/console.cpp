/*
 * Hands console lines, each marked with its stream, to the shared line writer.
 */
#include "base/console.h"

#include "base/line_writer.h"

namespace quorv {

void console_out(std::string_view line) { post_line(LineTarget::kOut, line); }
void console_err(std::string_view line) { post_line(LineTarget::kErr, line); }
void console_flush() { flush_lines(); }

}  // namespace quorv
