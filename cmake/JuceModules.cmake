# The JUCE modules compiled once into a static library of their own.
find_package(JUCE CONFIG REQUIRED)

add_library(cadenzo_juce STATIC)
target_link_libraries(cadenzo_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
        juce::juce_audio_processors juce::juce_audio_utils
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_dsp juce::juce_osc juce::juce_opengl
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(cadenzo_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# Consumers see the modules' include folders and definitions, not their sources.
target_include_directories(cadenzo_juce SYSTEM INTERFACE $<TARGET_PROPERTY:cadenzo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(cadenzo_juce INTERFACE $<TARGET_PROPERTY:cadenzo_juce,COMPILE_DEFINITIONS>)
target_link_libraries(cadenzo_juce PUBLIC PkgConfig::SYSDEPS)
