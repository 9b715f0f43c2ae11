// GoogleTest's port hook, put ahead of its own for the Windows builds. Zomet is built with the
// win32 thread model of mingw-w64 (no winpthreads, so no import newer than Windows XP), whose
// C++ library has no std::mutex; GoogleTest's Notification is the one piece that needs it, so it
// is given here over a Win32 event. Everything else of GoogleTest already uses Win32 itself.
#pragma once

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing
{
namespace internal
{

class Notification
{
  public:
    Notification() : m_Event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(m_Event); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(m_Event); }
    void WaitForNotification() { WaitForSingleObject(m_Event, INFINITE); }

  private:
    HANDLE m_Event;
};

} // namespace internal
} // namespace testing
