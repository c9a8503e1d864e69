// The JSON socket (--input-ipc-server=PATH): a Unix socket that speaks the JSON IPC protocol of
// other players, one JSON object a line: {"command": ["seek", 10], "request_id": 7} is answered
// {"data": null, "error": "success", "request_id": 7}; events come as {"event": "pause"} and
// {"event": "property-change", "id": 1, "name": "volume", "data": 50}. A line that does not start
// with '{' is a command line as input.conf has them ("cycle pause"), answered by nothing.
#pragma once

#include <string>

// opens the socket at path and hands the player its routines; false (a line on stderr says why)
// when it cannot, and the player plays on without it
bool ipc_Start(const std::string& path);
