#pragma once

#include "UControllerView.h"

// The app store of the add-app dialog: a row of category tabs ("Mine", then
// the service's app types) over one page per category.
class AppCategoryView : public UControllerView {
public:
    AppCategoryView();
    ~AppCategoryView() override;
};
