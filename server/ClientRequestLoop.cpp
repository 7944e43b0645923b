#include "server/ClientConnection.h"

// The request loop that follows a verified login on an admitted connection: it receives the client's requests,
// dispatches them and delivers their replies until the client goes. Until it is in place a verified client's
// conversation ends here and the connection is closed.
void CClientConnection::RunRequestLoop() {}
