#pragma once

// The menu bar's model over the application's commands.
class MainMenuModel
{
public:
    MainMenuModel() = default;
};
