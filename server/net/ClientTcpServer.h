// CClientTcpServer: the POS client server on TCP port 9000; every accepted client gets a CClientConnection on
// a thread of its own. Thread rule: Start and the destructor belong to the owning (GUI) thread; the rest is
// as CSocketServer's.
#pragma once

#include "server/ServerContext.h"
#include "server/net/Layer.h"
#include "server/net/SocketServer.h"

class CClientTcpServer : public CSocketServer {
public:
    static constexpr int kClientPort = 9000;
    static constexpr int kClientBacklog = 5;
    static constexpr int kClientMaxConnections = 200;

    // Limit kClientMaxConnections; the connections work with `context`.
    explicit CClientTcpServer(const CServerContext& context);
    // Goes off line, stops accepting and waits until every connection has ended.
    ~CClientTcpServer() override;

    // Listens on the port (backlog kClientBacklog) and starts accepting: the Listen result (1 to 4) when it
    // fails, else the StartAccept result (0 started, 1 not). Port 0 takes a free port (tests; see GetPort).
    int Start(int port = kClientPort);

protected:
    CSocketConnection* CreateConnection() override;
    void ReleaseConnection(CSocketConnection* connection) override;

private:
    CServerContext m_Context;
};
