/*
 * Launches xdg-open as a child process with the address as its own argument, and accepts a web
 * address only if it is https, holds none of the listed quote, space or bracket characters, and
 * has a host.
 */
#include "platform/SystemOpener.h"

bool openWithSystem(const juce::String& addressOrPath)
{
    if (addressOrPath.isEmpty())
        return false;
    juce::ChildProcess opener;
    return opener.start(juce::StringArray { "xdg-open", addressOrPath }, 0);
}

bool isSecureWebAddress(const juce::String& address)
{
    if (!address.startsWithIgnoreCase("https://") || address.containsAnyOf(" \t\r\n\"'`<>\\"))
        return false;
    const juce::URL url(address);
    return url.getDomain().isNotEmpty();
}
