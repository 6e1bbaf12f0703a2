// Yell: every result page is a document of its own. A pass reads the page's
// listings from the markup, then clicks the next-page link; the script starts
// afresh on the new page and carries the run on from local storage.

var KZ_YELL_COLLECTING = 'kz-isCollecting';
var KZ_YELL_TOTAL = 'kz-crawler-total';

function kzYellForgetRun() {
  localStorage.removeItem(KZ_YELL_COLLECTING);
  localStorage.removeItem(KZ_YELL_TOTAL);
}

function kzYellRecord(item, keyword, city) {
  var $item = $(item);
  var id = $item.parent().attr('id');
  if (!id) throw new Error('结果没有id');
  return {
    id: id,
    name: kzText($item.find('.businessCapsule--name')),
    country: '英国',
    city: city,
    address: kzText($item.find('span[itemprop="address"]')),
    keyword: keyword,
    source: 'Yell黄页',
    href: $item.find('meta[itemprop="url"]').first().attr('content'),
    score: kzText($item.find('.starRating--average')),
    tel: $item.find('.business--telephoneNumber').map(function () { return $.trim($(this).text()); }).get(),
    website: $item.find('.icon-Business-website').first().parent().attr('href'),
    label: kzText($item.find('.businessCapsule--classification')),
  };
}

function kzYellCollector() {
  var collector = {
    isCollecting: false,
    start: function () {
      localStorage.setItem(KZ_YELL_COLLECTING, 'true');
      collector.isCollecting = true;
      $('.acquired').removeClass('acquired');
      setTimeout(handle, 2000);
    },
    end: function () {
      collector.isCollecting = false;
      kzYellForgetRun();
    },
  };

  // The one pass of this page, then the page turn or the end of the run.
  function handle() {
    var keyword = $('#search_keyword').val();
    var city = $('#search_location').val();
    kzSendNewItems($('.businessCapsule--mainRow'), function (item) {
      return kzYellRecord(item, keyword, city);
    });
    if (!collector.isCollecting) return;
    var next = $('.pagination--next');
    if (next.length && !next.hasClass('btn-disabled')) {
      setTimeout(function () { next[0].click(); }, 3000);
    } else {
      console.info('采集结束:', keyword);
      pauseHandle();
      alert('采集结束');
    }
  }
  return collector;
}

var kzYell = {
  panel: {
    top: '100px',
    right: '100px',
    zIndex: 9999,
    textColor: '#000000',
    firstStep: '1、检索框输入搜索词、位置点击Search查询',
  },
  hidden: ['.businessCapsule--leftSide'],
  startClick: function () {
    startHandle();
  },
  hasResults: function () {
    return $('.businessCapsule--mainRow').length > 0;
  },
  afterCount: function (total) {
    localStorage.setItem(KZ_YELL_TOTAL, total);
  },
  setup: function () {
    if (location.href === KZ_SITES.yell) kzYellForgetRun();
    var total = localStorage.getItem(KZ_YELL_TOTAL);
    if (total !== null) $('#crawler-total').text(total);
    if (localStorage.getItem(KZ_YELL_COLLECTING) === null) return;
    kzShowButtons(true);
    // Evaluated again in the same document, the script finds the run going
    // on already; a second start would send the page and turn it twice.
    if (window.kzYellRunCarriedOn) return;
    window.kzYellRunCarriedOn = true;
    KzMap.start();
  },
};

function startHandle() {
  kzStartHandle();
}

var KzMap = kzYellCollector();
kzBoot(kzYell);
