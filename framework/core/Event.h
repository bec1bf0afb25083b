#pragma once

// A named callback that an EventDispatcher runs once on its own thread.
// Thread: any thread may create, cancel and query an event; execute runs on the polling thread.
// Ownership: the event owns its callback until it has run or been cancelled and then destroys
// it, so whatever the callback captured is released right away. The callback is moved out while
// it runs, so a callback may cancel its own event. An object the event keeps alive (setKeepAlive)
// is held exactly as long as the callback.
#include <framework/core/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/spin_lock.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class Event : public LuaObject
{
public:
    using Callback = std::function<void()>;
    // The callback with the object it keeps alive. A callback that captures only a plain pointer is
    // stored in place by std::function, without the heap block a captured strong pointer takes; the
    // object is then held here instead, for as long as the callback.
    struct Task
    {
        LuaObjectPtr keepAlive; // declared first: it dies after the callback
        Callback callback;
        explicit operator bool() const { return static_cast<bool>(callback); }
        void swap(Task& other) noexcept
        {
            keepAlive.swap(other.keepAlive);
            callback.swap(other.callback);
        }
    };

    Event(std::string description, Callback callback, bool createdDuringInput = false);
    ~Event() override;

    // Runs the callback unless the event was cancelled or has run; drops the callback either way.
    virtual void execute();
    // Marks the event cancelled and destroys its callback. Cancelling again does nothing.
    void cancel();

    bool isCanceled() const { return m_canceled.load(); }
    bool isExecuted() const { return m_executed.load(); }
    bool isCreatedDuringInput() const { return m_createdDuringInput; }
    bool hasCallback() const;
    const std::string& getDescription() const { return m_description; }

protected:
    friend class EventDispatcher; // queues a spare event again (addEventOnSpare)

    // Moves the callback out under the lock; the caller destroys it outside the lock.
    Task takeCallback();
    // A spare that ran or was cancelled, made new: the old task, now in `task`, dies in the caller.
    // Only while the spare's holder has the one reference to it.
    void reuse(std::string_view description, Task& task, bool createdDuringInput);
    // Before the event is published: the object its callback keeps alive.
    void setKeepAlive(LuaObjectPtr object) { m_task.keepAlive = std::move(object); }

    std::string m_description;
    // The statistics entry of m_description, for the sample of each run (poll thread; cleared
    // whenever the description changes).
    Stats::EntryCache m_statsEntry;
    // Guards m_task, and is held only to swap it (never while a callback runs or dies): paid on every
    // add, run and cancel.
    Task m_task;
    mutable stdext::spin_lock m_callbackLock;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_executed{false};
    bool m_createdDuringInput;
};
