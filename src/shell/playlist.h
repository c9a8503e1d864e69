// Playlists: M3U and M3U8 (a name per line, # lines are comments and extensions) and PLS
// ([playlist] with File1=..., File2=...). An entry is a path, relative to the list's folder
// unless it starts with '/', or a file:// URL; an entry that is itself a playlist is read in its
// place (up to 8 deep).
#pragma once

#include <string>
#include <vector>

// true for a name that ends in .m3u, .m3u8 or .pls (in any letter case)
bool pls_IsPlaylist(const std::string& name);
// the entries of the playlist in order; false when it cannot be read (*why says why); an entry
// that is not a file name (another URL) is left out with a line on stderr
bool pls_Read(const std::string& name, std::vector<std::string>* entries, std::string* why);
