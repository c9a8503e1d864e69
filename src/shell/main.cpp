// zmxplay: the ZMX video player.
#include "shell/player.h"

int main(int argc, char** argv) { return player_EntryPoint(argc, argv); }
