// The four character slots of a logged-in account: creating, deleting,
// entering the game with one, and setting up a character's second form. All
// of them work on the account in the requester's online entry.
//
// Every handler: caller holds the state lock.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_character_create_blank(Request& request) REQUIRES(request.world.lock);  // CharacterCreateBlank
void handle_character_create(Request& request) REQUIRES(request.world.lock);        // CharacterCreate, from a class template
void handle_character_delete(Request& request) REQUIRES(request.world.lock);        // CharacterDelete
void handle_character_login(Request& request) REQUIRES(request.world.lock);         // CharacterLogin
void handle_sub_character_create(Request& request) REQUIRES(request.world.lock);    // SubCharacterCreate

}  // namespace quorv
