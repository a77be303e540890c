/*
 * Serves canned HTTP answers on a loopback port from a background thread, one client at a time.
 * The thread accepts a connection, reads up to the blank line that ends the headers, looks the
 * path up and writes the answer, or a 404 for an unknown path. The answers and the request count
 * are shared with the calling thread, so both are used under the lock.
 */
#include "LoopbackServer.h"

LoopbackServer::LoopbackServer() : juce::Thread ("loopback server")
{
    // Port 0 lets the system pick a free port, which url() reads back.
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LoopbackServer::~LoopbackServer()
{
    signalThreadShouldExit();
    // Ends a delayed answer early, so that the thread can stop in time. The listener is closed
    // only afterwards, as run() still uses it.
    stopping.signal();
    stopThread (5000);
    listener.close();
}

void LoopbackServer::answer (const juce::String& path, const Answer& response)
{
    const juce::ScopedLock sl (lock);
    answers[path] = response;
}

juce::String LoopbackServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
}

int LoopbackServer::requestCount() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

bool LoopbackServer::waitForRequests (int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (requestCount() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void LoopbackServer::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
            handle (*client);
    }
}

void LoopbackServer::handle (juce::StreamingSocket& client)
{
    juce::MemoryBlock request;
    while (! request.toString().contains ("\r\n\r\n"))
    {
        char buffer[1024];
        if (client.waitUntilReady (true, 2000) != 1)
            return;
        const auto got = client.read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            return;
        request.append (buffer, (size_t) got);
    }

    // "GET /a HTTP/1.1" gives "/a".
    const auto path = request.toString().upToFirstOccurrenceOf ("\r\n", false, false)
                          .fromFirstOccurrenceOf (" ", false, false)
                          .upToFirstOccurrenceOf (" ", false, false);
    Answer response { 404, "<html><body>Not found</body></html>", {}, 0 };
    {
        // The answer is copied here, so the lock is not held during the delay or the write.
        const juce::ScopedLock sl (lock);
        ++requests;
        if (const auto found = answers.find (path); found != answers.end())
            response = found->second;
    }

    if (response.delayMs > 0 && stopping.wait (response.delayMs))
        return;

    // Content-Length counts bytes, so the body is measured as UTF-8.
    const auto body = response.body.toStdString();
    juce::String head;
    head << "HTTP/1.1 " << response.status << (response.status == 200 ? " OK" : " Other") << "\r\n"
         << "Content-Type: application/json\r\n"
         << "Content-Length: " << (int) body.size() << "\r\n"
         << "Connection: close\r\n";
    if (response.location.isNotEmpty())
        head << "Location: " << response.location << "\r\n";
    head << "\r\n";

    const auto text = head.toStdString() + body;
    client.write (text.data(), (int) text.size());
}
