// The JSON socket. It is read from the pump (once per tick, a poll() that does not wait, so it
// costs nothing while nobody writes), and what came is queued: the commands run between two
// frames, in the order they came, and each answer goes back to the client that asked.
#include "remote/ipc.h"

#include "shell/commands.h"
#include "shell/events.h"
#include "text/quote.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

using nlohmann::json;

namespace {
constexpr size_t kMostClients = 16;
constexpr size_t kLongestLine = 1 << 16;   // a client that sends more without a line break is dropped
constexpr size_t kMostOutput = 1 << 20;    // a client that reads nothing of this much is dropped

struct Client {
    int fd = -1;
    std::string in, out;
    std::map<int64_t, std::string> observed;   // observe_property: id -> name
    std::map<std::string, json> lastSent;      // the value last sent for each name observed
    bool gone = false;
};

struct Request {
    std::shared_ptr<Client> client;
    std::string line;
};

struct Ipc {
    int listenFd = -1;
    std::string path;
    std::vector<std::shared_ptr<Client>> clients;
    std::deque<Request> queue;
} s_ipc;

void ipc_Flush(Client& c) {
    while (!c.out.empty() && !c.gone) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, size_t(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            c.gone = true;
        }
    }
    if (c.out.size() > kMostOutput) c.gone = true;
}

void ipc_Send(Client& c, const json& message) {
    if (c.gone) return;
    // texts that are not UTF-8 (a file name) are written with replacement characters
    c.out += message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    ipc_Flush(c);
}

json ipc_ToJson(const CmdValue& v) {
    switch (v.kind) {
    case CmdValue::Kind::Bool: return v.b;
    case CmdValue::Kind::Int: return v.i;
    case CmdValue::Kind::Double: return v.d;
    case CmdValue::Kind::String: return v.s;
    case CmdValue::Kind::None: break;
    }
    return nullptr;
}

CmdValue ipc_FromJson(const json& j) {
    if (j.is_boolean()) return CmdValue::boolean(j.get<bool>());
    if (j.is_number_integer()) return CmdValue::integer(j.get<int64_t>());
    if (j.is_number()) return CmdValue::number(j.get<double>());
    if (j.is_string()) return CmdValue::text(j.get<std::string>());
    return CmdValue::none();
}

// a command's argument as the text the commands read
std::string ipc_Word(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_boolean()) return j.get<bool>() ? "yes" : "no";
    return j.dump();
}

// the changes of the properties a client observes since they were last sent
void ipc_SendChanges(Client& c) {
    for (const auto& [id, name] : c.observed) {
        const CmdReply r = cmd_GetProperty(name);
        const json value = r.error == std::string(kCmdSuccess) ? ipc_ToJson(r.data) : json(nullptr);
        auto it = c.lastSent.find(name);
        if (it != c.lastSent.end() && it->second == value) continue;
        c.lastSent[name] = value;
        ipc_Send(c, {{"event", "property-change"}, {"id", id}, {"name", name}, {"data", value}});
    }
}

void ipc_Answer(Client& c, const json& request) {
    json reply = {{"request_id", 0}};
    if (request.contains("request_id")) reply["request_id"] = request["request_id"];
    const json& command = request.contains("command") ? request["command"] : json();
    if (!command.is_array() || command.empty() || !command[0].is_string()) {
        reply["error"] = kCmdInvalid;
        ipc_Send(c, reply);
        return;
    }
    const std::string name = command[0].get<std::string>();
    CmdReply r;
    if (name == "observe_property" || name == "unobserve_property") {
        // the protocol's own: the id, then (to observe) the name
        const bool observe = name == "observe_property";
        if (command.size() != (observe ? 3u : 2u) || !command[1].is_number_integer() || (observe && !command[2].is_string())) {
            r.error = kCmdInvalid;
        } else if (observe) {
            const std::string prop = command[2].get<std::string>();
            const auto& names = cmd_PropertyNames();
            if (std::find(names.begin(), names.end(), prop) == names.end()) r.error = kCmdNoProperty;
            else c.observed[command[1].get<int64_t>()] = prop;
        } else {
            const auto it = c.observed.find(command[1].get<int64_t>());
            if (it == c.observed.end()) r.error = kCmdInvalid;
            else {
                c.lastSent.erase(it->second);
                c.observed.erase(it);
            }
        }
    } else if (name == "set_property" && command.size() == 3 && command[1].is_string()) {
        r = cmd_SetProperty(command[1].get<std::string>(), ipc_FromJson(command[2]));
    } else {
        std::vector<std::string> args;
        for (const json& a : command) args.push_back(ipc_Word(a));
        // quit ends the program: its answer goes first
        if (name == "quit") {
            reply["error"] = kCmdSuccess;
            reply["data"] = nullptr;
            ipc_Send(c, reply);
        }
        r = cmd_Run(args);
    }
    reply["error"] = r.error;
    if (r.error == std::string(kCmdSuccess)) reply["data"] = ipc_ToJson(r.data);
    ipc_Send(c, reply);
    // a new observation is answered with the value now
    if (name == "observe_property") ipc_SendChanges(c);
}

void ipc_Handle(Client& c, const std::string& line) {
    if (line.empty()) return;
    if (line[0] != '{') {
        // a command line, as in input.conf: no answer
        const std::vector<std::string> words = cmd_Words(line);
        if (!words.empty()) cmd_Run(words);
        return;
    }
    // a line that is not JSON parses as a discarded value, which is no object either
    const json request = json::parse(line, nullptr, false);
    if (!request.is_object()) {
        ipc_Send(c, {{"error", kCmdInvalid}, {"request_id", 0}});
        return;
    }
    ipc_Answer(c, request);
}

void ipc_Accept() {
    for (;;) {
        const int fd = accept4(s_ipc.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (s_ipc.clients.size() >= kMostClients) {
            close(fd);
            continue;
        }
        auto c = std::make_shared<Client>();
        c->fd = fd;
        s_ipc.clients.push_back(c);
    }
}

// what a client sent: its whole lines are queued
void ipc_Read(const std::shared_ptr<Client>& c) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c->in.append(buffer, size_t(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c->gone = true;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    for (size_t at; (at = c->in.find('\n')) != std::string::npos;) {
        std::string line = c->in.substr(0, at);
        c->in.erase(0, at + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        s_ipc.queue.push_back({c, line});
    }
    if (c->in.size() > kLongestLine) c->gone = true;
}

void ipc_Poll() {
    if (s_ipc.listenFd < 0) return;
    std::vector<pollfd> fds;
    fds.push_back({s_ipc.listenFd, POLLIN, 0});
    for (const auto& c : s_ipc.clients) fds.push_back({c->fd, short(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    if (poll(fds.data(), fds.size(), 0) <= 0) return;
    if (fds[0].revents & POLLIN) ipc_Accept();
    const size_t before = s_ipc.queue.size();
    for (size_t i = 1; i < fds.size(); ++i) {
        const auto& c = s_ipc.clients[i - 1];
        if (fds[i].revents & POLLOUT) ipc_Flush(*c);
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ipc_Read(c);
    }
    if (s_ipc.queue.size() != before) cmd_WakeUp();
}

void ipc_Drop() {
    for (auto it = s_ipc.clients.begin(); it != s_ipc.clients.end();) {
        if ((*it)->gone) {
            close((*it)->fd);
            it = s_ipc.clients.erase(it);
        } else {
            ++it;
        }
    }
}

void ipc_Run() {
    while (!s_ipc.queue.empty()) {
        Request r = std::move(s_ipc.queue.front());
        s_ipc.queue.pop_front();
        if (!r.client->gone) ipc_Handle(*r.client, r.line);
    }
    ipc_Drop();
}

void ipc_End() {
    for (const auto& c : s_ipc.clients) {
        ipc_Flush(*c);
        close(c->fd);
    }
    s_ipc.clients.clear();
    if (s_ipc.listenFd >= 0) {
        close(s_ipc.listenFd);
        unlink(s_ipc.path.c_str());
        s_ipc.listenFd = -1;
    }
}

void ipc_Event(const char* event, const char* reason) {
    json message = {{"event", event}};
    if (reason) message["reason"] = reason;
    for (const auto& c : s_ipc.clients) ipc_Send(*c, message);
}

// the property changes go out from the pump too, at most once per tick: they only read the
// player's state, so they need not wait for the frame (and never cut a frame's wait short)
void ipc_PollAndWatch() {
    ipc_Poll();
    for (const auto& c : s_ipc.clients) ipc_SendChanges(*c);
    ipc_Drop();
}

[[nodiscard]] bool ipc_Refuse(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "zmxplay: cannot open the JSON socket %s: %s\n", text_Quote(path, QuoteStyle::Message).c_str(),
                 text_Quote(why, QuoteStyle::Message).c_str());
    return false;
}
}

bool ipc_Start(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ipc_Refuse(path, "the name is too long for a socket");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // a socket left by a player before is replaced; anything else there is never removed
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return ipc_Refuse(path, "something that is not a socket has that name");
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ipc_Refuse(path, std::strerror(errno));
    // the socket is the user's alone: whoever may write to it controls the player
    const mode_t mask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    umask(mask);
    if (!bound || listen(fd, 8) != 0) {
        close(fd);
        return ipc_Refuse(path, std::strerror(bound ? errno : bindError));
    }
    s_ipc.listenFd = fd;
    s_ipc.path = path;
    event_AddSink(ipc_Event);
    cmd_AddRemote({.poll = ipc_PollAndWatch, .run = ipc_Run, .end = ipc_End});
    return true;
}
