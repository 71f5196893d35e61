// Resource ids of KvTrayNotify.
#pragma once

// ---- String table (103-170): texts of the alerts and the tooltip ----

// ---- Dialogs, controls, menus, icons ----
