#include "imports/import_folder.h"

#include "base/text_file.h"
#include "imports/import_files.h"

namespace quorv {
namespace {

void settle(const std::filesystem::path& file, Outcome outcome) {
  switch (outcome) {
    case Outcome::kStays:
      return;
    case Outcome::kRemove:
      return remove_import_file(file);
    case Outcome::kToErr:
      return move_to_err(file);
  }
}

}  // namespace

void process_folder(ImportContext& ctx, const ImportFolder& folder) {
  for (const auto& file : list_import_files(ctx.state.store.root() / folder.name)) {
    const std::optional<std::string> text = read_text_file(file);
    if (!text) continue;
    settle(file, text->empty() ? folder.ifEmpty : folder.apply(ctx, split_whitespace(first_line(*text))).outcome);
  }
}

}  // namespace quorv
