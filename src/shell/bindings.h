// Key bindings of input.conf ($XDG_CONFIG_HOME/zmxplay/input.conf, else ~/.config/zmxplay): one
// "KEY COMMAND..." a line, the commands of the JSON socket ("RIGHT seek 10", "Shift+RIGHT seek
// 60", "x cycle pause", "q ignore"). A key bound there does its command instead of what the key
// table gives it; every other key keeps its built-in action.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// reads the file; each bad line (an unknown key or command) is named with its number on stderr
// and skipped
void bind_Load(const std::string& path);
// the key's code and the modifiers it needs from a name ("a", "A", "Ctrl+LEFT", "SPACE", "["); false
// for a name that is not a key
bool bind_KeyOf(const std::string& name, uint8_t* code, uint8_t* mods);
// the command bound to a key with these modifiers held, or null
const std::vector<std::string>* bind_Find(uint8_t code, uint8_t mods);
// true if a press of a bound key waits in the queue
bool bind_KeyWaits();
