#pragma once

// The command palette.

#include "palette/command_palette.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AiAppServices;
class AppDataModel;
class DataArea;
class ActivityRows;
class DataManager;
class MessageRows;
class SavedViewStore;
class SearchService;
class WindowsArea;

// What the palette works through: the search service, the data manager's and the stored
// messages' rows, the AI
// service's model, the saved views, the contacts screen and the data assistant.
class PaletteAppServices final : public PaletteSearch,
                                 public PaletteRecords,
                                 public PaletteAssistant,
                                 public PaletteDestinations {
  public:
    PaletteAppServices(SearchService& search, DataManager& data, ActivityRows& activities,
                       MessageRows& messages, SavedViewStore& savedViews, AiAppServices& ai)
        : search_(search),
          data_(data),
          activities_(activities),
          messages_(messages),
          savedViews_(savedViews),
          ai_(ai) {}

    HybridSearchResults keywordSearch(const QString& query, int limit) override;
    HybridSearchResults search(
        const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
        const std::function<bool()>& stale,
        const std::function<void(const HybridSearchResults&)>& early) override;
    QFuture<QList<Message>> message(const QUuid& id) override;
    QFuture<std::optional<Activity>> activity(const QUuid& id) override;
    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override;
    bool isReady() const override;
    QCoro::Task<AIResult<ParsedActivity>> parseNaturalLanguage(QString text) override;
    bool openSavedView(const QString& actionId) override;
    void selectContact(const QUuid& id) override;
    void seedQuestion(const QString& question) override;

  private:
    SearchService& search_;
    DataManager& data_;
    ActivityRows& activities_;
    MessageRows& messages_;
    SavedViewStore& savedViews_;
    AiAppServices& ai_;
};

class PaletteArea {
  public:
    PaletteArea(DataArea& dataArea, AccountServicesArea& accountServices, WindowsArea& windowsArea,
                AiAppServices& aiServices, AppDataModel& model);
    ~PaletteArea();
    PaletteArea(const PaletteArea&) = delete;
    PaletteArea& operator=(const PaletteArea&) = delete;

  private:
    PaletteAppServices services_;
    // The command palette, shown while the model's `showCommandPalette` is set (the palette
    // shortcut, the menu and "CorvantaOpenCommandPalette" set it).
    CommandPaletteController commandPalette_;
};

}  // namespace corvanta::desktop
