// The zmx tool's subcommands, one source file each.
#pragma once

int zmx_CmdInfo(int argc, char** argv);
int zmx_CmdExport(int argc, char** argv);
int zmx_CmdEncode(int argc, char** argv);
int zmx_CmdSetup(int argc, char** argv);
int zmx_CmdBench(int argc, char** argv);
int zmx_CmdThumbnail(int argc, char** argv);
