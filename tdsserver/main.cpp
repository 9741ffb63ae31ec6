// orvantis_tdsserver: a TDS 5.0 server over SQLite files, for tests and the demo.
#include "options.h"
#include "schema.h"
#include "serverstate.h"
#include "session.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

void readControlLines(ServerState* server)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == "hang")
            server->setHang(true);
        else if (line == "answer")
            server->setHang(false);
        else if (line == "drop-next")
            server->armDropNext();
        else if (line == "deadlock-next")
            server->armDeadlockNext();
        else if (line.rfind("stall-select ", 0) == 0 && line.size() > 13)
            server->stalls().stallSelect(line.substr(13));
        else if (line == "stall-catalog")
            server->stalls().stallCatalog();
        else if (line == "unstall")
            server->stalls().clear();
        else if (line.rfind("pace-rows ", 0) == 0)
            server->setPaceRows(std::atoi(line.c_str() + 10));
        else if (line == "quit")
            server->stop();
        else if (!line.empty())
            std::fprintf(stderr, "orvantis_tdsserver: unknown control line '%s'\n", line.c_str());
    }
    // End of stdin: the server keeps running (the demo starts it in the background).
}

void waitForSignal(ServerState* server, sigset_t set)
{
    int signal = 0;
    sigwait(&set, &signal);
    server->stop();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fputs(usageText(), error == "help" ? stdout : stderr);
        if (error == "help")
            return 0;
        std::fprintf(stderr, "orvantis_tdsserver: %s\n", error.c_str());
        return 2;
    }
    for (const auto& [name, path] : options.databases) {
        const std::string problem = schema::prepareFile(path);
        if (!problem.empty()) {
            std::fprintf(stderr, "orvantis_tdsserver: database %s: %s\n", name.c_str(), problem.c_str());
            return 1;
        }
    }

    // Signals are taken by one thread; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
        std::perror("orvantis_tdsserver: cannot listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    ServerState server(options);
    std::thread(readControlLines, &server).detach();
    std::thread(waitForSignal, &server, signals).detach();

    if (!options.portFile.empty()) {
        // Written whole under another name, then renamed: a reader never sees half a number.
        const std::string temporary = options.portFile + ".tmp";
        if (FILE* f = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(f, "%d\n", port);
            std::fclose(f);
            std::rename(temporary.c_str(), options.portFile.c_str());
        }
    }
    std::fprintf(stderr, "orvantis_tdsserver: listening on 127.0.0.1:%d\n", port);

    while (!server.stopping()) {
        pollfd p[2] = {{listener, POLLIN, 0}, {server.stopFd(), POLLIN, 0}};
        if (poll(p, server.stopFd() >= 0 ? 2 : 1, 200) <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::thread([&server, client] {
            Session session(server, client);
            session.run();
        }).detach();
    }
    close(listener);
    // Sessions may be inside SQLite calls: leave without running destructors under them.
    // Not fflush(nullptr): the control thread holds stdin's lock while it reads.
    std::fflush(stderr);
    _exit(0);
}
