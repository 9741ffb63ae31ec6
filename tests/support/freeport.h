#pragma once

// A loopback TCP port that nothing listens on right now.
int closedLoopbackPort();
