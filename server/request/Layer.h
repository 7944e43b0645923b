// Included by every header of server/request/ (the request records and queue, library server_request):
// stops the compile of a file whose library is not built on server_request, so that an include against the
// layers fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_SERVER_REQUEST
#error "server/request/ is included only by server_request and the libraries built on it"
#endif
