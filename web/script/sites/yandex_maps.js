// Yandex Maps: the listings come from the site's own search responses
// (fetches to /maps/api/search), which the host's fetch hook hands to
// ReceiveFetchRes; poiMap keeps the raw listings under their id, the newest
// one winning. A pass matches the snippets of the result list to them by the
// data-id each snippet carries.

// A second evaluation in the same document keeps the listings filed so far.
var poiMap = window.poiMap || {};
var nextPageInterval = null;

// Files the listings of one search response; a listing replaces an earlier
// one with the same id.
function poiItemAdd(items) {
  if (!Array.isArray(items)) throw new Error('data.items 不是列表');
  for (var i = 0; i < items.length; i++) {
    var id = kzGet(items[i], 'id');
    if (id === undefined || id === null || id === '') {
      console.info('跳过没有id的结果:', items[i]);
      continue;
    }
    poiMap[id] = items[i];
  }
}

function ReceiveFetchRes(url, data) {
  kzReceiveFetch(url, data, '/maps/api/search', function (response) {
    var items = kzGet(response, 'data', 'items');
    // Without data.items the site has stopped answering with results (a
    // captcha, an error): the run ends, quietly.
    if (items === undefined || items === null) KzMap.end();
    else poiItemAdd(items);
  });
}

// Yandex gives coordinates as [longitude, latitude], and its map links take
// ll=<longitude>,<latitude> in the same order.
function kzYandexRecord(id, listing, keyword) {
  var lng = kzGet(listing, 'coordinates', 0);
  var lat = kzGet(listing, 'coordinates', 1);
  return {
    id: id,
    name: listing.title,
    address: listing.fullAddress || listing.address,
    lat: lat,
    lng: lng,
    keyword: keyword,
    source: 'Yandex地图',
    country: listing.country,
    city: kzTextBefore(listing.fullAddress, ',') || kzGet(listing, 'compositeAddress', 'area'),
    href: new URL(KZ_SITES.yandexMaps).origin + '/maps/org/staraya_melnitsa/' + id +
      '/?ll=' + kzYandexText(lng) + '%2C' + kzYandexText(lat) + '&z=15',
    score: kzYandexScore(kzGet(listing, 'ratingData', 'ratingValue')),
    tel: kzYandexEach(listing.phones, function (phone) { return kzGet(phone, 'number'); }),
    telegram: kzYandexLinks(listing, 'telegram'),
    viber: kzYandexLinks(listing, 'viber'),
    whatsapp: kzYandexLinks(listing, 'whatsapp'),
    website: kzGet(listing, 'urls', 0),
    label: kzGet(listing, 'categories', 0, 'name'),
  };
}

function kzYandexText(value) {
  return value === undefined || value === null ? '' : value;
}

// The rating as text with two decimals, or undefined without a rating.
function kzYandexScore(value) {
  if (value === undefined || value === null || value === '') return undefined;
  var rating = Number(value);
  return isFinite(rating) ? rating.toFixed(2) : undefined;
}

// The non-empty values that pick returns for the elements of list, in order.
function kzYandexEach(list, pick) {
  var values = [];
  if (!Array.isArray(list)) return values;
  for (var i = 0; i < list.length; i++) {
    var value = pick(list[i]);
    if (value !== undefined && value !== null && value !== '') values.push(value);
  }
  return values;
}

function kzYandexLinks(listing, type) {
  return kzYandexEach(listing.socialLinks, function (link) {
    return kzGet(link, 'type') === type ? kzGet(link, 'href') : undefined;
  });
}

function kzYandexItems() {
  return $('.search-list-view__list li');
}

var kzYandex = {
  panel: { top: '0px', right: 'calc(50vw - 200px)', headingMarginTop: '15px' },
  hidden: ['.search-snippet-gallery-view'],
  startClick: function () {
    kzStartHandle();
  },
  reposition: { watch: '.search-filters-map-view', rightWhenHidden: 'calc(50vw - 265px - 22px)' },
  hasResults: function () {
    return kzYandexItems().length > 0;
  },
  items: kzYandexItems,
  readKeyword: function () {
    return $('.search-form-view__input input').first().val();
  },
  record: function (item, keyword) {
    var id = $(item).find('.search-snippet-view__body').first().attr('data-id');
    if (!id) throw new Error('结果项没有data-id');
    if (!Object.prototype.hasOwnProperty.call(poiMap, id)) return undefined;
    return kzYandexRecord(id, poiMap[id], keyword);
  },
  passPeriod: 5000,
  scroll: {
    container: function () { return $('.search-list-view__list')[0]; },
    period: 5000,
  },
};

var KzMap = kzHarvester(kzYandex);
kzBoot(kzYandex);
