// Statements held by a stall switch (stallswitches.h): they send nothing until the switch is
// taken off, or end as a cancelled command when the client sends an attention.
#include "session.h"

#include "aseerrors.h"

bool Session::sitOutStall(const std::function<bool()>& stalled, Bytes& out, Outcome& ended)
{
    if (!stalled())
        return true;
    showProcess("sleeping");
    while (stalled()) {
        if (m_server.stopping()) {
            ended = fail(out, aseerrors::other("the server is stopping"));
            return false;
        }
        // A short wait on the socket: an attention ends the stall at once, a switch taken
        // off within the wait.
        switch (m_io.waitForCancel(50, m_server.stopFd())) {
        case PacketIO::Waited::Cancel:
            ended = Outcome();
            ended.cancelled = true;
            return false;
        case PacketIO::Waited::Closed:
            ended = fail(out, aseerrors::other("the client has gone"));
            return false;
        case PacketIO::Waited::Nothing:
            break;
        }
    }
    showProcess("running");
    return true;
}
