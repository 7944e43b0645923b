/*
 * Listens for POS clients and makes a CClientConnection for each, handing it the shared services.
 */
#include "server/ClientTcpServer.h"

#include <new>

#include "server/ClientConnection.h"

CClientTcpServer::CClientTcpServer(const CClientServices& services) : m_Services(services) {
    SetMaxConnections(kClientMaxConnections);
}

CClientTcpServer::~CClientTcpServer() { Shutdown(); }

int CClientTcpServer::Start(int port) {
    const int listened = Listen(port, kClientBacklog);
    // A failed listen hands back its own code, and accepting is not started.
    if (listened != kListenOk) return listened;
    return StartAccept();
}

CSocketConnection* CClientTcpServer::CreateConnection() {
    // Running out of memory here gives null.
    return new (std::nothrow) CClientConnection(m_Services);
}

void CClientTcpServer::ReleaseConnection(CSocketConnection* connection) { delete connection; }
