#include "UController.h"

#include "BaseUI.h"
#include "UModel.h"

#include <cstring>

namespace {

const UString modelDestroy("MODEL-DESTROY");
const UString modelBound("MODEL_BINDED");
const UString goBackEvent("goBack");
const UString dataReset("DATA_RESET");
// The bar's buttons; the same two also name the bar when it is taken away.
const std::vector<UString> barButtons {UString("Save"), UString("Restore")};

// The walk of one table: a matching handler that answers non-zero ends it;
// after it, the remembered base table gets its turn.
int lookUp(UController* controller, const UController::ActionEntry* table, const UString& name)
{
    const UController::ActionEntry* baseTable = nullptr;
    for (const UController::ActionEntry* entry = table; entry->handler; ++entry) {
        if (std::strcmp(entry->name, name.c_str()) == 0) {
            if (const int result = (controller->*entry->handler)())
                return result;
            break;
        }
        if (std::strcmp(entry->name, "..") == 0)
            baseTable = entry->baseTable;
    }
    return baseTable ? lookUp(controller, baseTable, name) : 0;
}

} // namespace

const UController::ActionEntry UController::s_actionMap[] = {
    {nullptr, nullptr, nullptr},
};

UController::UController()
{
    BaseUI::registerObject(this, BaseUI::KindController);
}

UController::~UController()
{
    if (m_finishCallback)
        m_finishCallback(m_resultCode, m_resultData);
    releaseModel();
    m_savedValues.reset();
    BaseUI::registerObject(this, BaseUI::KindNone);
}

void UController::onViewAttached()
{
}

void UController::goBack(int resultCode, const UValue& resultData)
{
    m_resultCode = resultCode;
    m_resultData = resultData;
    sendEvent(goBackEvent, UValue::null());
}

void UController::onModelCommand(const UString& name, const UValue& value)
{
    UModel* model = getModel(true);
    if (!m_savedValues)
        takeSavedValues();
    if (model->getAttribute(name, UValue::null()).toString() == value.toString())
        return;
    model->setAttribute(name, value);
    setDataModified(true);
}

bool UController::getContextMenuItems(UShape* item, std::vector<UMenuItem>& items)
{
    (void)item;
    (void)items;
    return true;
}

int UController::onNotify(const UString& name, const UValue& value)
{
    (void)name;
    (void)value;
    return 0;
}

int UController::execAction(const UString& name)
{
    bool takenOver = false;
    // A filter may add or remove filters: the run goes over the list as it
    // was, skipping one removed meanwhile.
    const auto filters = m_actionFilters;
    for (const auto& [id, filter] : filters) {
        if (!*filter)
            continue;
        if ((*filter)(name))
            takenOver = true;
    }
    if (takenOver)
        return 0;
    const ActionEntry* table = getActionMap();
    const int result = table ? lookUp(this, table, name) : 0;
    for (const ActionHook& listener : m_actionListeners) {
        if (listener)
            listener(name);
    }
    return result;
}

int UController::addActionFilter(ActionHook filter)
{
    m_actionFilters.emplace_back(++m_lastFilterId, std::make_shared<ActionHook>(std::move(filter)));
    return m_lastFilterId;
}

void UController::removeActionFilter(int id)
{
    for (auto it = m_actionFilters.begin(); it != m_actionFilters.end(); ++it) {
        if (it->first == id) {
            // A run under way holds its own copy of the list: the emptied hook
            // keeps it from being asked.
            *it->second = nullptr;
            m_actionFilters.erase(it);
            return;
        }
    }
}

int UController::baseActions()
{
    return 1;
}

bool UController::save()
{
    return true;
}

bool UController::isDataModified()
{
    return m_editState != NotTracked && m_editState != Unchanged;
}

void UController::setDataModified(bool changed)
{
    if (m_editState == NotTracked)
        return;
    const int16_t old = m_editState;
    m_editState = changed ? Changed : Unchanged;
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    if (old != Unchanged && !changed) {
        // An empty text takes the box of that identifier away.
        service->showInfoBox(UString(), UString(), barButtons, nullptr, true, m_window);
    } else if (old == Unchanged && changed && m_askToSave) {
        service->showInfoBox(UString("DataChanged"), UString("icon_save"), barButtons,
                             [this](int index) {
                                 if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                                     onBarAnswer(index);
                             },
                             true, m_window);
    }
}

void UController::onBarAnswer(int index)
{
    if (index == 0) {
        if (!save())
            return;
        UModel* model = getModel(true);
        if (m_savedValues || !model->getAttributeNames().empty())
            takeSavedValues();
        setDataModified(false);
        return;
    }
    if (!m_savedValues)
        return;
    UModel* model = getModel(true);
    for (const UString& name : model->getAttributeNames()) {
        const auto saved = m_savedValues->find(name);
        model->setAttribute(name, saved != m_savedValues->end() ? saved->second : UValue(UString()));
    }
    sendEvent(dataReset, UValue::null());
    setDataModified(false);
}

void UController::takeSavedValues()
{
    auto values = std::make_unique<std::map<UString, UValue>>();
    if (m_model) {
        for (const UString& name : m_model->getAttributeNames())
            (*values)[name] = m_model->getAttribute(name, UValue::null());
    }
    m_savedValues = std::move(values);
}

void UController::onViewCreated(UControllerView* view)
{
    (void)view;
}

void UController::onModelChanged(UModel* model, const UString& key)
{
    (void)model;
    (void)key;
}

const UController::ActionEntry* UController::getActionMap()
{
    return s_actionMap;
}

int UController::sendEvent(const UString& name, const UValue& value)
{
    // The handler runs outside the lock: from a worker it waits for the UI
    // thread, which may itself be installing or clearing the handler.
    EventHandler handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_eventHandler;
    }
    return handler ? handler(this, name, value) : 0;
}

void UController::setEventHandler(EventHandler handler)
{
    std::lock_guard lock(m_lock);
    m_eventHandler = std::move(handler);
}

void UController::setShowHandler(ShowHandler handler)
{
    m_showHandler = std::move(handler);
}

UModel* UController::getModel(bool create)
{
    if (!m_model && create) {
        m_model = new UModel;
        m_ownsModel = true;
        listenTo(m_model);
    }
    return m_model;
}

void UController::bindModel(UModel* model, bool owned)
{
    if (model == m_model)
        return;
    releaseModel();
    m_ownsModel = owned;
    m_model = model;
    m_listenerId = model ? listenTo(model) : 0;
    sendEvent(modelBound, UValue::null());
}

void UController::releaseModel()
{
    UModel* model = m_model;
    if (!model)
        return;
    if (m_ownsModel) {
        model->notifyDestroy();
    } else if (m_listenerId != 0) {
        model->removeListener(m_listenerId);
    }
    m_model = nullptr;
    m_listenerId = 0;
}

int32_t UController::listenTo(UModel* model)
{
    return model->addListener(3, [this](UModel* source, const UString& key) {
        if (BaseUI::isUIThread()) {
            onModelNotice(source, key);
            return true;
        }
        if (key == modelDestroy) {
            // The model goes when the listeners have heard it: the controller
            // forgets it on the UI thread first. Nothing is locked here.
            const bool delivered = BaseUI::postIfAlive(
                this, BaseUI::KindController, [this, source, key] { onModelNotice(source, key); }, true);
            // Without a UI thread to run it (no main window, shutting down)
            // the notice is handled here, while the controller still lives.
            if (!delivered && BaseUI::isObjectAlive(this, BaseUI::KindController))
                onModelNotice(source, key);
            return true;
        }
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, source, key] {
                // A model the controller let go of meanwhile may be gone.
                if (m_model == source)
                    onModelChanged(source, key);
            },
            false);
        return true;
    });
}

void UController::onModelNotice(UModel* model, const UString& key)
{
    if (key == modelDestroy && !m_ownsModel && model == m_model) {
        m_model = nullptr;
        m_listenerId = 0;
    }
    onModelChanged(model, key);
}

int UController::showController(uptr<UController>& child, const UString& viewName, int uiMode)
{
    if (!m_showHandler)
        return 0;
    if (child)
        child->setParent(this);
    return m_showHandler(child, viewName, uiMode);
}
