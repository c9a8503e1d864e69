// The player's file list: the command line's names, played in turn, with a file dropped on the
// window played between them; given up once the dialog is used. Also the check that a name can
// be played, with the box that says why not.
#pragma once

#include "shell/player.h"

// the command line's names, and the entries of the playlists among them and of --playlist, become
// the list (shuffled with --shuffle); every command-line name is checked (fatal when it cannot be
// played), a playlist's entry that cannot be played is left out with a line on stderr
void list_Prepare();
// the list starts; false when it is empty (the dialog comes first)
bool list_Start();
// the number of the list's names and the index of the one played (or played last)
uint32_t list_Count();
uint32_t list_Index();
// a name joins the end of the list (loadfile append); the list becomes active if it was not
void list_Append(const char* name);
// the list is only this name from now on (loadfile replace), played next
void list_Replace(const char* name);
// the name to play now
const char* list_Name();
// the name is the list's entry, not the dialog's or a drop's
bool list_FromList();
// a name chosen in the dialog plays now; from then on there is no list
void list_Chose(const char* name);
// where the list goes after a file ended with result
enum class ListNext {
    Play,     // list_Name is to be played now
    Choose,   // the dialog comes next
    End,      // --no-loop: the last file has been played
};
ListNext list_After(PlayResult result);
// true when Enter, > or < (next: true) has a file of the list to go to
bool list_CanMove(bool next);

// what a name that cannot be played leads to: the end of the program (the command line's names),
// or the box while the dialog is up or while a file plays
enum class NameCheck { Fatal, WhileSuspended, WhilePlaying };
// true when the name can be played; else why not, on stderr and in a box
bool list_CheckName(const char* name, NameCheck mode);
