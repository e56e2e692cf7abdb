// Saving the character a game server hands back: CharacterSave while the
// player stays, CharacterSaveQuit when he leaves. Both merge the body into
// the online copy of the account and write the whole account.
//
// Every handler: caller holds the state lock.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_character_save(Request& request) REQUIRES(request.world.lock);       // CharacterSave
void handle_character_save_quit(Request& request) REQUIRES(request.world.lock);  // CharacterSaveQuit

}  // namespace quorv
