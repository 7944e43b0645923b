/*
 * Plugs CClientConnection objects into the base class's listening and accepting, giving each the
 * server's context.
 */
#include "server/net/ClientTcpServer.h"

#include <new>

#include "server/net/ClientConnection.h"

CClientTcpServer::CClientTcpServer(const CServerContext& context) : m_Context(context) {
    SetMaxConnections(kClientMaxConnections);
}

// Shutdown has to run in this body: once it ends, m_Context and the two overrides below are gone.
CClientTcpServer::~CClientTcpServer() {
    Shutdown();
}

int CClientTcpServer::Start(int port) {
    const int listened = Listen(port, kClientBacklog);
    if (listened != kListenOk) return listened;
    return StartAccept();
}

CSocketConnection* CClientTcpServer::CreateConnection() {
    return new (std::nothrow) CClientConnection(m_Context);
}

void CClientTcpServer::ReleaseConnection(CSocketConnection* connection) {
    delete connection;
}
