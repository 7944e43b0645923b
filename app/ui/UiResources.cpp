#include "app/ui/UiResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void RegisterUiResources() {
    Q_INIT_RESOURCE(ui);
}

void InitUiResources() {
    static const bool registered = (RegisterUiResources(), true);
    (void)registered;
}
