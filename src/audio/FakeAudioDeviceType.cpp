/*
 * Keeps a list of scripted device descriptions and a list of the live devices built from them.
 * Device names, the default index and device creation are all answered from the description list,
 * so addDevice and removeDevice change what the device manager sees as soon as
 * callDeviceChangeListeners runs. createDevice registers each new device in m_liveDevices and
 * deviceDeleted takes it out again, which lets findDevice reach only devices that still exist.
 */
#include "audio/FakeAudioDeviceType.h"

#include "audio/FakeAudioDevice.h"

FakeAudioDeviceType::FakeAudioDeviceType(const juce::String& typeName)
    : juce::AudioIODeviceType(typeName)
{
}

FakeAudioDeviceType::~FakeAudioDeviceType()
{
    // Nulls every weak reference to this type, so a device that outlives its type finds its m_type
    // empty instead of dangling.
    masterReference.clear();
}

std::unique_ptr<FakeAudioDeviceType> FakeAudioDeviceType::createFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable(environmentVariable, {});
    auto descriptions = parseDeviceList(text);
    if (descriptions.empty())
        return nullptr;

    auto type = std::make_unique<FakeAudioDeviceType>();
    for (auto& description : descriptions)
    {
        // Each device from the environment renders on its own thread, since nothing calls
        // renderBlock for it.
        description.freeRunning = true;
        type->m_descriptions.push_back(description);
    }
    return type;
}

std::vector<FakeAudioDeviceType::DeviceDescription> FakeAudioDeviceType::parseDeviceList(const juce::String& text)
{
    std::vector<DeviceDescription> descriptions;
    // "Speakers:6;Phones" gives Speakers with 6 outputs and Phones with the default 2; empty
    // tokens from ";;" are dropped at the name check below.
    for (const auto& entry : juce::StringArray::fromTokens(text, ";", ""))
    {
        DeviceDescription description;
        description.name = entry.trim();
        const auto channels = entry.fromLastOccurrenceOf(":", false, false).trim();
        // A suffix is taken as a channel count only if it is all digits and above zero, so "Mix:0"
        // or "Mix:abc" keeps the whole entry as its name; "Big:999" is capped to 256 outputs.
        if (entry.contains(":") && channels.isNotEmpty() && channels.containsOnly("0123456789")
            && channels.getIntValue() > 0)
        {
            description.name = entry.upToLastOccurrenceOf(":", false, false).trim();
            description.numOutputChannels = juce::jmin(256, channels.getIntValue());
        }

        // An entry such as ":4" ends with an empty name and is skipped.
        if (description.name.isNotEmpty())
            descriptions.push_back(description);
    }
    return descriptions;
}

const FakeAudioDeviceType::DeviceDescription* FakeAudioDeviceType::findDescription(const juce::String& name) const
{
    for (const auto& description : m_descriptions)
        if (description.name == name)
            return &description;
    return nullptr;
}

void FakeAudioDeviceType::addDevice(const DeviceDescription& description)
{
    jassert(description.name.isNotEmpty() && !description.sampleRates.isEmpty() && !description.bufferSizes.isEmpty());
    // Every entry with the same name is overwritten; the description is appended only when none
    // matched.
    bool replaced = false;
    for (auto& existing : m_descriptions)
        if (existing.name == description.name)
        {
            existing = description;
            replaced = true;
        }
    if (!replaced)
        m_descriptions.push_back(description);
    // Listeners hear of it even when the new description equals the old one.
    callDeviceChangeListeners();
}

void FakeAudioDeviceType::removeDevice(const juce::String& name)
{
    const auto before = m_descriptions.size();
    std::erase_if(m_descriptions, [&name](const DeviceDescription& description) { return description.name == name; });
    // Listeners are told only when at least one entry was actually erased.
    if (m_descriptions.size() != before)
        callDeviceChangeListeners();
}

FakeAudioDevice* FakeAudioDeviceType::findDevice(const juce::String& name) const
{
    // Scanning from the back returns the most recently created device of that name.
    for (int i = m_liveDevices.size(); --i >= 0;)
        if (m_liveDevices[i]->getName() == name)
            return m_liveDevices[i];
    return nullptr;
}

void FakeAudioDeviceType::deviceDeleted(FakeAudioDevice* device)
{
    m_liveDevices.removeFirstMatchingValue(device);
}

juce::StringArray FakeAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    juce::StringArray names;
    for (const auto& description : m_descriptions)
        if ((wantInputNames ? description.numInputChannels : description.numOutputChannels) > 0)
            names.add(description.name);
    return names;
}

int FakeAudioDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    // The first device of the list is the system's default.
    return getDeviceNames(forInput).isEmpty() ? -1 : 0;
}

int FakeAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Gives -1 for null, or for a device whose name is no longer listed in that direction.
    return device == nullptr ? -1 : getDeviceNames(asInput).indexOf(device->getName());
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    // The output name wins; the input name is used only when the output name is empty, and an
    // unknown name gives null.
    const auto* description = findDescription(outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName);
    if (description == nullptr)
        return nullptr;

    // The caller owns the device; the type keeps only a raw pointer to it.
    auto* device = new FakeAudioDevice(*this, *description);
    m_liveDevices.add(device);
    return device;
}
