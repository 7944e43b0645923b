/*
 * Wires the program together: members are constructed in the order the header declares them, then
 * context_ collects their addresses, and the body adds the pointers not set in the initialiser
 * list.
 */
#include "app/program/Program.h"

CProgram::CProgram(bool launchedByManager)
    : synchroStan(log),
      openItemsCounter(log),
      paramStore(log),
      cryptoService(paramStore, log),
      criticalStop(log),
      dialBackupRunning(false),
      context_{CServerContext{&requestQueue, &reversalQueue, &cryptoService, &paramStore, &criticalStop,
                              &openItemsCounter, &currentBatchNo, &connectString, &shutdownEvent, &log,
                              launchedByManager},
               &hostSelector,
               &sspiProvider,
               &synchroStan,
               &batchSequencer,
               &dialLineEvent,
               &dialBackupRunning,
               &trafficViewHwnd} {
    context_.addresses = &hostAddresses;
    context_.processorAnswers = &processorAnswers;
    // Built only here because the journal takes the server part of context_, which must already be
    // filled; context_ gets a plain pointer while flightJournal_ keeps ownership.
    flightJournal_ = std::make_unique<CFlightJournal>(context_.server);
    context_.journal = flightJournal_.get();
}
