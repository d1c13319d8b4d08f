#include "session/convert_session.h"

#include "engine/engine_error.h"
#include "log/log.h"
#include "session/item_worker_session.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"

namespace velmora {

namespace {

std::string TrimText(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace

TConvertSession::TConvertSession() = default;
TConvertSession::~TConvertSession() = default;

void TConvertSession::Initialize(TConvertSessionObjectFactory& factory,
                                 std::unique_ptr<TConvertTypeOptions> options) {
  factory_ = &factory;
  typeOptions_ = options ? std::move(options) : std::make_unique<TConvertTypeOptions>();
  const TConvertTypeOptions& type = *typeOptions_;
  const ConvertShape shape = type.Shape();
  if (shape == ConvertShape::None)
    throw ESessionFactoryError("TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: " +
                               type.ToText());
  const std::string sourceItem = ItemTypeOf(type.SourceType);
  const std::string destItem = ItemTypeOf(type.DestType);

  if (shape == ConvertShape::OneToOne) {
    sourceSet_ = std::make_unique<T1ItemSourceSetOptions>(type.SourceType, factory.NewSourceOptions(type.SourceType));
  } else {
    // The choice of tables is made before the options of the current table.
    std::unique_ptr<TSchemaChoiceOptions> choice = factory.NewSourceSetChoiceOptions(sourceItem);
    sourceSet_ = std::make_unique<TNItemSourceSetOptions>(
        sourceItem, shape == ConvertShape::ManyToOne ? "SetTypeNTo1" : "SetTypeNToN",
        factory.NewSourceOptions(sourceItem), std::move(choice));
  }

  if (shape == ConvertShape::ManyToMany) {
    std::unique_ptr<TDestSetContainOptions> contain = factory.NewDestSetContainOptions(destItem);
    destSet_ = std::make_unique<TNItemDestSetOptions>(destItem, factory.NewDestOptions(destItem), std::move(contain));
    itemMap_ = std::make_unique<TNToNItemMapOptions>(factory.NewItemMapSourceColumnOptions(),
                                                     factory.NewItemMapDestColumnOptions());
  } else {
    destSet_ = std::make_unique<T1ItemDestSetOptions>(type.DestType, factory.NewDestOptions(type.DestType));
    if (shape == ConvertShape::OneToOne)
      itemMap_ = std::make_unique<T1To1ItemMapOptions>();
    else
      itemMap_ = std::make_unique<TNTo1ItemMapOptions>();
  }

  rowsSelect_ = std::make_unique<TConvertRowsSelectOptions>();
  misc_ = std::make_unique<TConvertMiscOptions>();
  itemMap_->SetSourceSet(*sourceSet_);
  itemMap_->SetDestSet(*destSet_);
}

std::vector<TDataConvertModel*> TConvertSession::Models() const {
  return {typeOptions_.get(), sourceSet_.get(), destSet_.get(),
          itemMap_.get(),     rowsSelect_.get(), misc_.get()};
}

bool TConvertSession::Equals(const TTaskSession& other) const {
  const std::vector<TDataConvertModel*> mine = Models();
  const std::vector<TDataConvertModel*> theirs = other.Models();
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (mine[i] == nullptr || theirs[i] == nullptr || !mine[i]->Equals(*theirs[i])) return false;
  }
  return true;
}

std::string TConvertSession::SourceDescription() const { return sourceSet_->SourceDescription(); }

std::string TConvertSession::DestDescription() const { return destSet_->DestDescription(); }

bool TConvertSession::IsBlank() const {
  if (!FileName().empty()) return false;
  return DestDescription().empty() || itemMap_->ItemCount() == 0;
}

std::unique_ptr<TTaskSession> TConvertSession::NewEmpty() const {
  if (factory_ == nullptr) throw EConvertError("TConvertSession has no factory");
  return factory_->NewSession(typeOptions_->Copy());
}

std::string TConvertSession::Description() const {
  return "From : " + SourceDescription() + "\r\n" + "To : " + DestDescription();
}

int TConvertSession::ItemCount() { return itemMap_->ItemCount(); }

void TConvertSession::ConfigOne(int index) {
  itemMap_->SelectItem(index);
  TLogger& log = TLog::GetLogger("Global");
  for (TDataConvertModel* model : Models()) log.Debug(model->Describe());
  ConvertItemBinding binding;
  binding.MultiItem = ItemCount() > 1;
  binding.DestType = typeOptions_->DestType;
  binding.Source = &sourceSet_->SourceOptions();
  binding.Dest = &destSet_->DestOptions();
  binding.LoadRowsType = rowsSelect_->LoadRowsType;
  binding.LoadRows = rowsSelect_->LoadRows;
  binding.SkipRows = rowsSelect_->SkipRows;
  binding.ErrorsToAllow = misc_->ErrorsToAllow;
  convertItem_.Bind(binding);
}

std::string TConvertSession::SourceText() { return sourceSet_->SourceOptions().SourceText(); }

void TConvertSession::AfterConvertOne(int index) { itemMap_->AfterItem(index); }

std::string TConvertSession::ItemNoun() {
  return velmora::ItemSetNoun(typeOptions_->SourceType);
}

std::string TConvertSession::ItemTableName() { return TrimText(sourceSet_->SourceOptions().ItemName()); }

std::string TConvertSession::ItemDestName() { return destSet_->DestOptions().DestName(); }

void TConvertSession::DumpRecent() { DumpRecentSession(*this); }

bool TConvertSession::ItemsRunApart() {
  const auto* map = dynamic_cast<const TNToNItemMapOptions*>(itemMap_.get());
  return map != nullptr && map->DestinationsDistinct();
}

std::unique_ptr<ItemWorkerSession> TConvertSession::NewItemWorker() {
  return std::make_unique<ConvertItemWorker>(*this);
}

}  // namespace velmora
