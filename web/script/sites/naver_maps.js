// NAVER Map: the results live in a frame whose page comes from the place-list
// host. The start button on the map page moves the window to that page, where
// the collector starts by itself. There the listings come from the page's own
// __APOLLO_STATE__ and from the place API's GraphQL responses (through the
// host's fetch hook), filed in poiMap under the place's name, the first one
// winning; a pass matches the list entries to them by name and turns to the
// next result page.

// A second evaluation in the same document keeps the places filed so far.
var poiMap = window.poiMap || {};
var nextPageInterval = null;

// Files every place summary among the members of data (an object or an
// array); the first summary for a name stays.
function poiItemAdd(data) {
  if (data === null || typeof data !== 'object') {
    console.info('没有可读取的结果:', data);
    return;
  }
  var keys = Object.keys(data);
  for (var i = 0; i < keys.length; i++) {
    var place = data[keys[i]];
    if (kzGet(place, '__typename') !== 'PlaceSummary') continue;
    if (typeof place.name !== 'string') {
      console.info('跳过没有名称的结果:', place);
      continue;
    }
    if (Object.prototype.hasOwnProperty.call(poiMap, place.name)) continue;
    poiMap[place.name] = kzNaverListing(place);
  }
}

// The prepared record of a place summary; href, keyword and source are set
// when it is sent. Members the site gives as null are left out.
function kzNaverListing(place) {
  var record = {
    id: place.id,
    name: place.name,
    address: place.fullAddress,
    lat: place.y,
    lng: place.x,
    country: '韩国',
    city: kzTextBefore(place.fullAddress, ' '),
    href: '',
    score: place.visitorReviewCount,
    tel: place.phone ? [place.phone] : [],
    website: place.bookingUrl,
    label: place.category,
  };
  Object.keys(record).forEach(function (field) {
    if (record[field] === null) delete record[field];
  });
  return record;
}

function ReceiveFetchRes(url, data) {
  kzReceiveFetch(url, data, KZ_SITES.naverPlaceApi + '/graphql', function (response) {
    var items = kzGet(response, 0, 'data', 'businesses', 'items');
    if (Array.isArray(response) && items && items.length) poiItemAdd(items);
  });
}

function startHandle() {
  if (location.href.indexOf(KZ_SITES.naverMap) !== -1) {
    var results = $('#searchIframe').attr('src');
    if (!results) {
      alert('请先搜索要查找的内容');
      return;
    }
    // No run on the page being left: should the browser keep it for the
    // back button, it comes back idle.
    location.href = results;
    return;
  }
  kzBeginRun();
}

function kzNaverKeyword() {
  var keyword = kzGet(window.__PLACE_STATE__, 'query', 'query');
  if (keyword === undefined) console.info('__PLACE_STATE__ 中没有搜索词');
  return keyword;
}

var kzNaver = {
  panel: {
    top: '0px',
    right: '230px',
    beforeStart: '<input type="button" id="back-btn" value="返回地图" style="border: 1px solid #dcdfe6;' +
      ' color: #606266; padding: 4px 8px; text-align: center; text-decoration: none; display: none;' +
      ' font-size: 16px; margin: 4px 2px; cursor: pointer;">',
  },
  hidden: ['.place_thumb'],
  startClick: startHandle,
  items: function () {
    return $('.OW9LQ');
  },
  keywordEveryPass: true,
  readKeyword: kzNaverKeyword,
  record: function (entry, keyword) {
    var nameElement = $(entry).find('.YwYLL').first();
    if (!nameElement.length) throw new Error('结果项没有名称');
    var name = nameElement.text();
    if (!Object.prototype.hasOwnProperty.call(poiMap, name)) return undefined;
    var record = $.extend({}, poiMap[name]);
    record.keyword = keyword;
    record.source = 'Naver地图';
    record.href = KZ_SITES.naverMap + 'p/search/' + (keyword === undefined ? '' : keyword) + '/place/' + record.id;
    return record;
  },
  counterFirst: true,
  firstPassDelay: 3000,
  passPeriod: 10000,
  scroll: {
    container: function () { return $('ul')[0]; },
    period: 100,
  },
  onStart: function () {
    poiItemAdd(window.__APOLLO_STATE__);
  },
  // The second of the two page controls is the next page.
  turnPage: function () {
    var controls = $('.eUTV2');
    if (controls.length === 2 && controls.eq(1).attr('aria-disabled') === 'false') controls[1].click();
  },
  setup: function () {
    $('#back-btn').on('click', function () { history.back(); });
    setTimeout(function () {
      var onPlaceList = location.href.indexOf(KZ_SITES.naverPlaceListHost) !== -1;
      if (onPlaceList && !$('#back-btn').is(':visible')) {
        $('#back-btn').css('display', 'inline-block');
        startHandle();
      }
    }, 500);
  },
};

var KzMap = kzHarvester(kzNaver);
kzBoot(kzNaver);
