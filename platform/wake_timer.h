// Inside platform/ only: the timer that ends the sleep of WaitForEvents. Owned by
// event_loop.cpp; the window's run time creates and deletes it too, so that either front end
// can start the loop.
#pragma once

class QTimer;

extern QTimer *wakeTimer;
