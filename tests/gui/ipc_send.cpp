// Sends JSON lines to the player's socket and prints every answer that carries a request_id, one a
// line, in order, for the real-window tests (no shell tool speaks to a Unix socket).
// Usage: ipc_send SOCKET LINE...; exit 1 when the socket cannot be reached or an answer does not
// come within 10 s.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ipc_send SOCKET LINE...\n");
        return 2;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", argv[1]);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "ipc_send: cannot reach %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string in;
    for (int i = 2; i < argc; ++i) {
        const std::string line = std::string(argv[i]) + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return 1;
        // the answer to this line: the next line with a request_id (events have none)
        for (bool answered = false; !answered;) {
            const size_t at = in.find('\n');
            if (at != std::string::npos) {
                const std::string reply = in.substr(0, at);
                in.erase(0, at + 1);
                if (reply.find("\"request_id\"") != std::string::npos) {
                    std::printf("%s\n", reply.c_str());
                    answered = true;
                }
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            char buffer[4096];
            if (poll(&p, 1, 10000) <= 0) return 1;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return i + 1 == argc && line.find("quit") != std::string::npos ? 0 : 1;
            in.append(buffer, size_t(n));
        }
    }
    close(fd);
    return 0;
}
